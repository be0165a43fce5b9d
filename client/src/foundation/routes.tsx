// The top-level route table. Every page is its own chunk, fetched the first time its route renders.
import { lazy } from "react";
import { Navigate, Route, Routes, useLocation } from "react-router";
import { isNativeBuild } from "../desktop/buildInfo";
import { isNativeAllowed } from "./routeAccess";
import { getToken } from "./session";

const Landing = lazy(() => import("../site/Landing"));
const Login = lazy(() => import("./auth/Login"));
const Signup = lazy(() => import("./auth/Signup"));
const ForgotPassword = lazy(() => import("./auth/ForgotPassword"));
const ResetPassword = lazy(() => import("./auth/ResetPassword"));
const Dashboard = lazy(() => import("./shell/Dashboard"));
const ApprovePublic = lazy(() => import("../publishing/ApprovePublic"));
const BioPublic = lazy(() => import("../publishing/BioPublic"));
const AdminDashboard = lazy(() => import("../admin/AdminDashboard"));
const Download = lazy(() => import("../desktop/Download"));
const Extension = lazy(() => import("../desktop/Extension"));
const Features = lazy(() => import("../site/Features"));
const Compare = lazy(() => import("../site/Compare"));
const Integrations = lazy(() => import("../site/Integrations"));
const WhyUs = lazy(() => import("../site/WhyUs"));
const AutopilotPage = lazy(() => import("../site/AutopilotPage"));
const Platforms = lazy(() => import("../site/Platforms"));
const Pricing = lazy(() => import("../site/Pricing"));
const Privacy = lazy(() => import("../site/Privacy"));
const Terms = lazy(() => import("../site/Terms"));
const Security = lazy(() => import("../site/Security"));
const About = lazy(() => import("../site/About"));
const HowItWorks = lazy(() => import("../site/HowItWorks"));
const SitemapPage = lazy(() => import("../site/SitemapPage"));
const Contact = lazy(() => import("../site/Contact"));
const Careers = lazy(() => import("../site/Careers"));
const Blog = lazy(() => import("../site/Blog"));
const BlogPost = lazy(() => import("../site/BlogPost"));
const Changelog = lazy(() => import("../site/Changelog"));
const HelpCenter = lazy(() => import("../site/HelpCenter"));
const Tools = lazy(() => import("../site/Tools"));
const Tool = lazy(() => import("../site/Tool"));
const NotFound = lazy(() => import("./NotFound"));

/** The workspace needs a session; without one the visit ends at /login with no way Back. */
function RequireSession() {
  return getToken() ? <Dashboard /> : <Navigate to="/login" replace />;
}

export function AppRoutes() {
  const { pathname } = useLocation();
  const native = isNativeBuild();
  // Checked while rendering, so a page that the native build does not offer never starts loading.
  if (native && !isNativeAllowed(pathname)) return <Navigate to="/app" replace />;
  return (
    <Routes>
      <Route path="/" element={native ? <Navigate to="/app" replace /> : <Landing />} />
      <Route path="/login" element={<Login />} />
      <Route path="/signup" element={<Signup />} />
      <Route path="/forgot-password" element={<ForgotPassword />} />
      <Route path="/reset-password" element={<ResetPassword />} />
      <Route path="/app/*" element={<RequireSession />} />
      <Route path="/approve/:token" element={<ApprovePublic />} />
      <Route path="/bio/:slug" element={<BioPublic />} />
      <Route path="/admin" element={<AdminDashboard />} />
      <Route path="/download" element={<Download />} />
      <Route path="/features" element={<Features />} />
      <Route path="/compare" element={<Compare />} />
      <Route path="/extension" element={<Extension />} />
      <Route path="/integrations" element={<Integrations />} />
      <Route path="/why-us" element={<WhyUs />} />
      <Route path="/autopilot" element={<AutopilotPage />} />
      <Route path="/platforms" element={<Platforms />} />
      <Route path="/pricing" element={<Pricing />} />
      <Route path="/privacy" element={<Privacy />} />
      <Route path="/terms" element={<Terms />} />
      <Route path="/security" element={<Security />} />
      <Route path="/about" element={<About />} />
      <Route path="/how-it-works" element={<HowItWorks />} />
      <Route path="/sitemap" element={<SitemapPage />} />
      <Route path="/contact" element={<Contact />} />
      <Route path="/careers" element={<Careers />} />
      <Route path="/blog" element={<Blog />} />
      <Route path="/blog/:slug" element={<BlogPost />} />
      <Route path="/changelog" element={<Changelog />} />
      <Route path="/help" element={<HelpCenter />} />
      <Route path="/tools" element={<Tools />} />
      <Route path="/tools/:slug" element={<Tool />} />
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}
